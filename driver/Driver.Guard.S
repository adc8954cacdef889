/* Guarded calls with Windows x64 structured exception handling, for code built by a compiler that
   has no structured-exception keywords. Each routine gets unwind data and a scope table for the
   system's C-specific handler, exactly as a compiler emits them for a guarded block.

   TlyGuardedCall(fn, argument): returns fn(argument). When an exception is raised inside fn and
   CaptureExceptionFilter accepts it, the stack unwinds back here and the exception code is
   returned instead (the filter leaves it in this frame).

   TlyCallWithUnwind(fn, argument, unwind, unwindArgument): returns fn(argument). When an
   exception unwinds through the call, unwind(unwindArgument) runs first (a termination handler);
   the exception goes on to whoever handles it. */

        .text

        .globl  TlyGuardedCall
        .def    TlyGuardedCall; .scl 2; .type 32; .endef
        .seh_proc TlyGuardedCall
TlyGuardedCall:
        subq    $56, %rsp               /* shadow space, the code slot at 32, alignment */
        .seh_stackalloc 56
        .seh_endprologue
        movq    %rcx, %rax
        movq    %rdx, %rcx
.LGuardBegin:
        call    *%rax
        nop                             /* keeps the return address inside the scope */
.LGuardEnd:
        addq    $56, %rsp
        ret
.LGuardHandler:
        movl    32(%rsp), %eax
        addq    $56, %rsp
        ret
        .seh_handler __C_specific_handler, @except
        .seh_handlerdata
        .long   1
        .rva    .LGuardBegin, .LGuardEnd, CaptureExceptionFilter, .LGuardHandler
        .text
        .seh_endproc

        .globl  TlyCallWithUnwind
        .def    TlyCallWithUnwind; .scl 2; .type 32; .endef
        .seh_proc TlyCallWithUnwind
TlyCallWithUnwind:
        subq    $56, %rsp               /* shadow space, unwind routine and argument at 32 and 40 */
        .seh_stackalloc 56
        .seh_endprologue
        movq    %r8, 32(%rsp)
        movq    %r9, 40(%rsp)
        movq    %rcx, %rax
        movq    %rdx, %rcx
.LUnwindBegin:
        call    *%rax
        nop
.LUnwindEnd:
        addq    $56, %rsp
        ret
        .seh_handler __C_specific_handler, @unwind
        .seh_handlerdata
        .long   1
        .rva    .LUnwindBegin, .LUnwindEnd, TlyUnwindThunk
        .long   0                       /* no jump target: a termination handler */
        .text
        .seh_endproc
