;; The prefixed export names win over the plain ones; the start function writes the
;; answer's digits.
(module
  (memory (export "memory") 1)
  (data (i32.const 0) "{\"ok\":true,\"data\":00}")
  (func $start (i32.store8 (i32.const 18) (i32.const 52)) (i32.store8 (i32.const 19) (i32.const 50)))
  (start $start)
  (func (export "tovra_alloc") (param i32) (result i32) (i32.const 256))
  (func (export "tovra_free") (param i32 i32))
  (func (export "tovra_dispatch") (param i32 i32 i32 i32) (result i64) (i64.const 21))
  (func (export "alloc") (param i32) (result i32) unreachable)
  (func (export "free") (param i32 i32) unreachable)
  (func (export "dispatch") (param i32 i32 i32 i32) (result i64) unreachable)
)
