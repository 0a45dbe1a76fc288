;; Workloads for measuring the metering: a counting loop, a JSON-like scan that copies
;; its input while tracking strings and depth, and a plugin with next to nothing to do.
(module
  (memory (export "memory") 2)
  (data (i32.const 1024) "{\"ok\":true,\"data\":null}")

  (func (export "count") (param $n i32) (result i32)
    (local $i i32)
    (loop $l
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br_if $l (i32.lt_u (local.get $i) (local.get $n))))
    (local.get $i))

  ;; Copies [src, src + len) to dst, skipping whitespace outside strings; answers the
  ;; output's length, or 0 when brackets do not balance.
  (func (export "scan") (param $src i32) (param $len i32) (param $dst i32) (result i32)
    (local $end i32) (local $out i32) (local $c i32) (local $instr i32) (local $esc i32) (local $depth i32)
    (local.set $end (i32.add (local.get $src) (local.get $len)))
    (local.set $out (local.get $dst))
    (block $done
      (loop $next
        (br_if $done (i32.ge_u (local.get $src) (local.get $end)))
        (local.set $c (i32.load8_u (local.get $src)))
        (local.set $src (i32.add (local.get $src) (i32.const 1)))
        (if (local.get $instr)
          (then
            (if (local.get $esc)
              (then (local.set $esc (i32.const 0)))
              (else
                (if (i32.eq (local.get $c) (i32.const 92)) (then (local.set $esc (i32.const 1))))
                (if (i32.eq (local.get $c) (i32.const 34)) (then (local.set $instr (i32.const 0)))))))
          (else
            (br_if $next (i32.le_u (local.get $c) (i32.const 32)))
            (if (i32.eq (local.get $c) (i32.const 34)) (then (local.set $instr (i32.const 1))))
            (if (i32.or (i32.eq (local.get $c) (i32.const 123)) (i32.eq (local.get $c) (i32.const 91)))
              (then (local.set $depth (i32.add (local.get $depth) (i32.const 1)))))
            (if (i32.or (i32.eq (local.get $c) (i32.const 125)) (i32.eq (local.get $c) (i32.const 93)))
              (then (local.set $depth (i32.sub (local.get $depth) (i32.const 1)))))))
        (i32.store8 (local.get $out) (local.get $c))
        (local.set $out (i32.add (local.get $out) (i32.const 1)))
        (br $next)))
    (if (result i32) (local.get $depth)
      (then (i32.const 0))
      (else (i32.sub (local.get $out) (local.get $dst)))))

  (func (export "empty"))

  (func (export "alloc") (param i32) (result i32) (i32.const 4096))
  (func (export "free") (param i32 i32))
  (func (export "dispatch") (param i32 i32 i32 i32) (result i64)
    (i64.or (i64.shl (i64.const 1024) (i64.const 32)) (i64.const 23)))
)
