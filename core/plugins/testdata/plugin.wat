;; A plugin whose action's first letter picks a behaviour; most answer
;; {"ok":true,"data":[a,b]} with two numbers. Regions come from a bump allocator
;; that counts allocations and frees.
(module
  (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "clock_time_get" (func $clock (param i32 i64 i32) (result i32)))
  (import "wasi_snapshot_preview1" "random_get" (func $random (param i32 i32) (result i32)))
  (import "wasi_snapshot_preview1" "proc_exit" (func $exit (param i32)))
  (memory (export "memory") 1)
  (global $heap (mut i32) (i32.const 8192))
  (global $allocs (mut i32) (i32.const 0))
  (global $frees (mut i32) (i32.const 0))
  (global $out (mut i32) (i32.const 0))
  (data (i32.const 1024) "{\"ok\":true,\"data\":")

  (func $alloc (export "alloc") (param $len i32) (result i32)
    (local $p i32)
    (if (i32.gt_u (i32.add (global.get $heap) (local.get $len)) (i32.const 60000))
      (then (global.set $heap (i32.const 8192))))
    (local.set $p (global.get $heap))
    (global.set $heap (i32.add (global.get $heap) (local.get $len)))
    (global.set $allocs (i32.add (global.get $allocs) (i32.const 1)))
    (local.get $p))

  (func (export "free") (param i32 i32)
    (global.set $frees (i32.add (global.get $frees) (i32.const 1))))

  (func $byte (param $b i32)
    (i32.store8 (global.get $out) (local.get $b))
    (global.set $out (i32.add (global.get $out) (i32.const 1))))

  (func $num (param $v i64)
    (local $start i32) (local $end i32) (local $t i32)
    (if (i64.lt_s (local.get $v) (i64.const 0))
      (then (call $byte (i32.const 45)) (local.set $v (i64.sub (i64.const 0) (local.get $v)))))
    (local.set $start (global.get $out))
    (loop $digits
      (call $byte (i32.add (i32.const 48) (i32.wrap_i64 (i64.rem_u (local.get $v) (i64.const 10)))))
      (local.set $v (i64.div_u (local.get $v) (i64.const 10)))
      (br_if $digits (i64.ne (local.get $v) (i64.const 0))))
    (local.set $end (i32.sub (global.get $out) (i32.const 1)))
    (block $done
      (loop $rev
        (br_if $done (i32.ge_u (local.get $start) (local.get $end)))
        (local.set $t (i32.load8_u (local.get $start)))
        (i32.store8 (local.get $start) (i32.load8_u (local.get $end)))
        (i32.store8 (local.get $end) (local.get $t))
        (local.set $start (i32.add (local.get $start) (i32.const 1)))
        (local.set $end (i32.sub (local.get $end) (i32.const 1)))
        (br $rev))))

  ;; {"ok":true,"data":[a,b]} at 1024.
  (func $pair (param $a i64) (param $b i64) (result i64)
    (global.set $out (i32.const 1042))
    (call $byte (i32.const 91))
    (call $num (local.get $a))
    (call $byte (i32.const 44))
    (call $num (local.get $b))
    (call $byte (i32.const 93))
    (call $byte (i32.const 125))
    (i64.or (i64.shl (i64.const 1024) (i64.const 32))
            (i64.extend_i32_u (i32.sub (global.get $out) (i32.const 1024)))))

  ;; {"ok":true,"data":<params>} in a region of its own.
  (func $echo (param $p i32) (param $n i32) (result i64)
    (local $r i32)
    (local.set $r (call $alloc (i32.add (local.get $n) (i32.const 19))))
    (memory.copy (local.get $r) (i32.const 1024) (i32.const 18))
    (memory.copy (i32.add (local.get $r) (i32.const 18)) (local.get $p) (local.get $n))
    (i32.store8 (i32.add (local.get $r) (i32.add (local.get $n) (i32.const 18))) (i32.const 125))
    (i64.or (i64.shl (i64.extend_i32_u (local.get $r)) (i64.const 32))
            (i64.extend_i32_u (i32.add (local.get $n) (i32.const 19)))))

  (func $deep (result i32) (i32.add (call $deep) (i32.const 1)))

  (func (export "dispatch") (param $a i32) (param $al i32) (param $p i32) (param $pl i32) (result i64)
    (local $c i32) (local $c2 i32) (local $r i32) (local $i i32)
    (local.set $c (i32.load8_u (local.get $a)))
    (local.set $c2 (i32.load8_u (i32.add (local.get $a) (i32.const 1))))
    ;; e: echo the params
    (if (i32.eq (local.get $c) (i32.const 101))
      (then (return (call $echo (local.get $p) (local.get $pl)))))
    ;; l: loop for ever
    (if (i32.eq (local.get $c) (i32.const 108))
      (then (loop $forever (br $forever))))
    ;; n: a thousand turns of a loop
    (if (i32.eq (local.get $c) (i32.const 110))
      (then
        (loop $turn
          (local.set $i (i32.add (local.get $i) (i32.const 1)))
          (br_if $turn (i32.lt_u (local.get $i) (i32.const 1000))))
        (return (call $pair (i64.extend_i32_u (local.get $i)) (i64.const 0)))))
    ;; t: trap
    (if (i32.eq (local.get $c) (i32.const 116)) (then unreachable))
    ;; d: recurse without end
    (if (i32.eq (local.get $c) (i32.const 100)) (then (drop (call $deep))))
    ;; x: proc_exit
    (if (i32.eq (local.get $c) (i32.const 120)) (then (call $exit (i32.const 3))))
    ;; f: a reply at 0xffffffff of length 2, which a 32-bit sum would wrap to 1
    (if (i32.eq (local.get $c) (i32.const 102))
      (then (return (i64.const 0xffffffff00000002))))
    ;; z: an empty reply
    (if (i32.eq (local.get $c) (i32.const 122))
      (then (return (i64.shl (i64.const 1024) (i64.const 32)))))
    ;; g: grow past the cap: [memory.grow's result, pages]
    (if (i32.eq (local.get $c) (i32.const 103))
      (then (return (call $pair (i64.extend_i32_s (memory.grow (i32.const 1024)))
                                (i64.extend_i32_u (memory.size))))))
    ;; m: grow by 16 pages and answer from the new part
    (if (i32.eq (local.get $c) (i32.const 109))
      (then
        (drop (memory.grow (i32.const 16)))
        (local.set $r (i32.wrap_i64 (call $pair (i64.const 7) (i64.const 7))))
        (memory.copy (i32.const 0x100000) (i32.const 1024) (local.get $r))
        (return (i64.or (i64.shl (i64.const 0x100000) (i64.const 32)) (i64.extend_i32_u (local.get $r))))))
    ;; w: fd_write of 5 + 6 bytes: [errno, nwritten]
    (if (i32.eq (local.get $c) (i32.const 119))
      (then
        (i32.store (i32.const 0) (i32.const 100))
        (i32.store (i32.const 4) (i32.const 5))
        (i32.store (i32.const 8) (i32.const 200))
        (i32.store (i32.const 12) (i32.const 6))
        (local.set $r (call $fd_write (i32.const 1) (i32.const 0) (i32.const 2) (i32.const 16)))
        (return (call $pair (i64.extend_i32_u (local.get $r)) (i64.load32_u (i32.const 16))))))
    ;; b: fd_write with its iovec running past the end: [errno, nwritten untouched]
    (if (i32.eq (local.get $c) (i32.const 98))
      (then
        (i32.store (i32.const 16) (i32.const 77))
        (local.set $r (call $fd_write (i32.const 1) (i32.const 65532) (i32.const 1) (i32.const 16)))
        (return (call $pair (i64.extend_i32_u (local.get $r)) (i64.load32_u (i32.const 16))))))
    ;; c<id>: clock_time_get: [errno, nanoseconds]
    (if (i32.eq (local.get $c) (i32.const 99))
      (then
        (i64.store (i32.const 32) (i64.const 0))
        (local.set $r (call $clock (i32.sub (local.get $c2) (i32.const 48)) (i64.const 0) (i32.const 32)))
        (return (call $pair (i64.extend_i32_u (local.get $r)) (i64.load (i32.const 32))))))
    ;; rp: random_get past the end; r0: of length 0; rn: 16 bytes
    (if (i32.eq (local.get $c) (i32.const 114))
      (then
        (if (i32.eq (local.get $c2) (i32.const 112))
          (then (local.set $r (call $random (i32.const 65530) (i32.const 10)))))
        (if (i32.eq (local.get $c2) (i32.const 48))
          (then (local.set $r (call $random (i32.const 40) (i32.const 0)))))
        (if (i32.eq (local.get $c2) (i32.const 110))
          (then (local.set $r (call $random (i32.const 40) (i32.const 16)))))
        (return (call $pair (i64.extend_i32_u (local.get $r)) (i64.const 0)))))
    ;; s: [allocations, frees]
    (if (i32.eq (local.get $c) (i32.const 115))
      (then (return (call $pair (i64.extend_i32_u (global.get $allocs))
                                (i64.extend_i32_u (global.get $frees))))))
    (call $pair (i64.const -1) (i64.const -1)))
)
