;; A dispatch export that answers an i32, not the interface's packed i64.
(module
  (memory 1)
  (func (export "alloc") (param i32) (result i32) (i32.const 0))
  (func (export "free") (param i32 i32))
  (func (export "dispatch") (param i32 i32 i32 i32) (result i32) (i32.const 0))
)
