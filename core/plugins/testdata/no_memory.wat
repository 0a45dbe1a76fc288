(module
  (func (export "alloc") (param i32) (result i32) (i32.const 0))
  (func (export "free") (param i32 i32))
  (func (export "dispatch") (param i32 i32 i32 i32) (result i64) (i64.const 0))
)
