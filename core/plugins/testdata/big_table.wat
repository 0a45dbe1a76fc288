;; A table of more elements than the host holds for a module.
(module (table 4000000 funcref) (memory 1)
  (func (export "alloc") (param i32) (result i32) (i32.const 0))
  (func (export "free") (param i32 i32))
  (func (export "dispatch") (param i32 i32 i32 i32) (result i64) (i64.const 0)))
