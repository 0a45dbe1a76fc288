;; Code shapes the fuel counter is charged across: leaf calls, nested loops and blocks,
;; both arms of an if, branch tables, recursion and indirect calls. tovra_dispatch(kind, n,
;; _, _) runs one shape on n and answers what it computed.
(module
  (memory (export "memory") 1)
  (table 2 funcref)
  (elem (i32.const 0) $leaf $twice)
  (type $unary (func (param i32) (result i32)))
  (func (export "tovra_alloc") (param i32) (result i32) (i32.const 1024))
  (func (export "tovra_free") (param i32 i32))

  ;; Leaves: no loop, no call.
  (func $leaf (param i32) (result i32)
    (i32.add (local.get 0) (i32.const 7)))
  (func $twice (param i32) (result i32)
    (if (result i32) (i32.eqz (local.get 0))
      (then (i32.const 0))
      (else (block (result i32) (i32.mul (local.get 0) (i32.const 2))))))

  ;; A loop only in the else arm.
  (func $count (param $n i32) (result i32) (local $i i32)
    (if (result i32) (i32.eqz (local.get $n))
      (then (i32.const -1))
      (else
        (loop $again
          (local.set $i (i32.add (local.get $i) (i32.const 1)))
          (br_if $again (i32.lt_u (local.get $i) (local.get $n))))
        (local.get $i))))

  (func $calls (param $n i32) (result i32) (local $acc i32)
    (block $done
      (loop $next
        (br_if $done (i32.eqz (local.get $n)))
        (local.set $acc (i32.add (local.get $acc) (call $leaf (local.get $n))))
        (local.set $n (i32.sub (local.get $n) (i32.const 1)))
        (br $next)))
    (local.get $acc))

  (func $nested (param $n i32) (result i32) (local $i i32) (local $j i32) (local $acc i32)
    (loop $outer
      (local.set $j (i32.const 0))
      (loop $inner
        (local.set $acc (i32.add (local.get $acc) (call $twice (local.get $j))))
        (local.set $j (i32.add (local.get $j) (i32.const 1)))
        (br_if $inner (i32.lt_u (local.get $j) (local.get $n))))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br_if $outer (i32.lt_u (local.get $i) (local.get $n))))
    (local.get $acc))

  (func $table (param $n i32) (result i32) (local $acc i32)
    (loop $next
      (block $c (block $b (block $a
        (br_table $a $b $c (i32.rem_u (local.get $n) (i32.const 3))))
        (local.set $acc (i32.add (local.get $acc) (i32.const 1))) (br $c))
        (local.set $acc (i32.add (local.get $acc) (i32.const 10))))
      (local.set $n (i32.sub (local.get $n) (i32.const 1)))
      (br_if $next (i32.gt_s (local.get $n) (i32.const 0))))
    (local.get $acc))

  (func $fact (param $n i32) (result i32)
    (if (result i32) (i32.le_u (local.get $n) (i32.const 1))
      (then (i32.const 1))
      (else (i32.mul (local.get $n) (call $fact (i32.sub (local.get $n) (i32.const 1)))))))

  (func $indirect (param $n i32) (result i32)
    (i32.add
      (call_indirect (type $unary) (local.get $n) (i32.const 0))
      (call_indirect (type $unary) (local.get $n) (i32.const 1))))

  (func $memory (param $n i32) (result i32) (local $i i32) (local $acc i32)
    (memory.fill (i32.const 0) (i32.const 3) (local.get $n))
    (block $done
      (loop $next
        (br_if $done (i32.ge_u (local.get $i) (local.get $n)))
        (local.set $acc (select (i32.add (local.get $acc) (i32.load8_u (local.get $i)))
                                (local.get $acc) (i32.and (local.get $i) (i32.const 1))))
        (local.set $i (i32.add (local.get $i) (i32.const 1)))
        (br $next)))
    (local.get $acc))

  (func (export "tovra_dispatch") (param $kind i32) (param $n i32) (param i32 i32) (result i64)
    (i64.extend_i32_u
      (block $out (result i32)
        (drop (br_if $out (call $leaf (local.get $n)) (i32.eq (local.get $kind) (i32.const 0))))
        (drop (br_if $out (call $twice (local.get $n)) (i32.eq (local.get $kind) (i32.const 1))))
        (drop (br_if $out (call $count (local.get $n)) (i32.eq (local.get $kind) (i32.const 2))))
        (drop (br_if $out (call $calls (local.get $n)) (i32.eq (local.get $kind) (i32.const 3))))
        (drop (br_if $out (call $nested (local.get $n)) (i32.eq (local.get $kind) (i32.const 4))))
        (drop (br_if $out (call $table (local.get $n)) (i32.eq (local.get $kind) (i32.const 5))))
        (drop (br_if $out (call $fact (local.get $n)) (i32.eq (local.get $kind) (i32.const 6))))
        (drop (br_if $out (call $indirect (local.get $n)) (i32.eq (local.get $kind) (i32.const 7))))
        (drop (br_if $out (call $memory (local.get $n)) (i32.eq (local.get $kind) (i32.const 8))))
        (i32.const -2))))
)
