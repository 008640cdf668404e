/* Calls an export the way a 64-bit Windows host does, and checks what the
 * callee kept of what the x64 calling convention says it must preserve:
 *
 *   intptr_t tkh_call(const void* fn, const uintptr_t* args, int32_t count,
 *                     void* object, int32_t* popped, int32_t* savedOk);
 *
 * args[0..3] go in RCX, RDX, R8, R9, the rest on the stack above the 32
 * bytes of home space the callee owns; `object` is not used (a member's
 * object is args[0] on x64). Returns the callee's RAX. *popped: the bytes
 * the callee left RSP moved by (0: the caller removes the arguments).
 * *savedOk: 1 when the callee kept RBX, RSI, RDI, R12-R15 and XMM6-XMM15
 * (RBP too, or this function would not return). Each is loaded with a
 * pattern of its own before the call and compared after it. */
    .text
    .globl tkh_call
tkh_call:
    pushq %rbp
    movq %rsp, %rbp
    /* Our own caller's preserved registers: saved here, restored at the
     * end. The arguments go to the home space our caller gave us. */
    pushq %rbx
    pushq %rsi
    pushq %rdi
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $184, %rsp           /* RSP = RBP - 240, 16-byte aligned */
    movdqu %xmm6, 0(%rsp)
    movdqu %xmm7, 16(%rsp)
    movdqu %xmm8, 32(%rsp)
    movdqu %xmm9, 48(%rsp)
    movdqu %xmm10, 64(%rsp)
    movdqu %xmm11, 80(%rsp)
    movdqu %xmm12, 96(%rsp)
    movdqu %xmm13, 112(%rsp)
    movdqu %xmm14, 128(%rsp)
    movdqu %xmm15, 144(%rsp)
    movq %rcx, 16(%rbp)       /* fn */
    movq %rdx, 24(%rbp)       /* args */
    movq %r8, 32(%rbp)        /* count */

    /* The outgoing argument area: max(count, 4) slots, 16-byte aligned. */
    movslq %r8d, %rax
    cmpq $4, %rax
    jge 1f
    movq $4, %rax
1:  addq $1, %rax
    andq $-2, %rax
    shlq $3, %rax
    subq %rax, %rsp
    movslq %r8d, %rcx
2:  testq %rcx, %rcx
    jz 3f
    decq %rcx
    movq (%rdx,%rcx,8), %rax
    movq %rax, (%rsp,%rcx,8)
    jmp 2b
3:  movq %rsp, -72(%rbp)      /* RSP at the call */

    movabsq $0x5151A5A50B0B1C1C, %rbx
    movabsq $0xD1D17E7E2D2D3E3E, %rsi
    movabsq $0xB1B13C3C4F4F5050, %rdi
    movabsq $0x1212343456567878, %r12
    movabsq $0x9A9ABCBCDEDEF0F0, %r13
    movabsq $0x2468ACE013579BDF, %r14
    movabsq $0xFEDCBA9876543210, %r15
    movdqu patterns+0(%rip), %xmm6
    movdqu patterns+16(%rip), %xmm7
    movdqu patterns+32(%rip), %xmm8
    movdqu patterns+48(%rip), %xmm9
    movdqu patterns+64(%rip), %xmm10
    movdqu patterns+80(%rip), %xmm11
    movdqu patterns+96(%rip), %xmm12
    movdqu patterns+112(%rip), %xmm13
    movdqu patterns+128(%rip), %xmm14
    movdqu patterns+144(%rip), %xmm15
    movq 16(%rbp), %r10
    movq 0(%rsp), %rcx
    movq 8(%rsp), %rdx
    movq 16(%rsp), %r8
    movq 24(%rsp), %r9
    call *%r10
    movq %rax, -64(%rbp)      /* the result */

    movq %rsp, %rcx
    subq -72(%rbp), %rcx
    movq 48(%rbp), %rdx       /* popped */
    movl %ecx, (%rdx)

    xorl %ecx, %ecx           /* ECX: registers found changed */
    movabsq $0x5151A5A50B0B1C1C, %rax
    cmpq %rax, %rbx
    setne %dl
    orb %dl, %cl
    movabsq $0xD1D17E7E2D2D3E3E, %rax
    cmpq %rax, %rsi
    setne %dl
    orb %dl, %cl
    movabsq $0xB1B13C3C4F4F5050, %rax
    cmpq %rax, %rdi
    setne %dl
    orb %dl, %cl
    movabsq $0x1212343456567878, %rax
    cmpq %rax, %r12
    setne %dl
    orb %dl, %cl
    movabsq $0x9A9ABCBCDEDEF0F0, %rax
    cmpq %rax, %r13
    setne %dl
    orb %dl, %cl
    movabsq $0x2468ACE013579BDF, %rax
    cmpq %rax, %r14
    setne %dl
    orb %dl, %cl
    movabsq $0xFEDCBA9876543210, %rax
    cmpq %rax, %r15
    setne %dl
    orb %dl, %cl
    /* Each XMM register whole: all 16 bytes equal to its pattern. */
    .irp reg, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    movdqu patterns+16*(\reg-6)(%rip), %xmm0
    pcmpeqb %xmm\reg, %xmm0
    pmovmskb %xmm0, %eax
    cmpl $0xFFFF, %eax
    setne %dl
    orb %dl, %cl
    .endr
    xorl %eax, %eax
    testb %cl, %cl
    sete %al
    movq 56(%rbp), %rdx       /* savedOk */
    movl %eax, (%rdx)

    movq -64(%rbp), %rax
    leaq -240(%rbp), %rsp
    movdqu 0(%rsp), %xmm6
    movdqu 16(%rsp), %xmm7
    movdqu 32(%rsp), %xmm8
    movdqu 48(%rsp), %xmm9
    movdqu 64(%rsp), %xmm10
    movdqu 80(%rsp), %xmm11
    movdqu 96(%rsp), %xmm12
    movdqu 112(%rsp), %xmm13
    movdqu 128(%rsp), %xmm14
    movdqu 144(%rsp), %xmm15
    leaq -56(%rbp), %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    ret

    .section .rdata,"dr"
    .p2align 4
patterns:
    .quad 0x0F1E2D3C4B5A6978, 0x8796A5B4C3D2E1F0
    .quad 0x1122334455667788, 0x99AABBCCDDEEFF00
    .quad 0x0123456789ABCDEF, 0xFEDCBA9876543210
    .quad 0x5A5A5A5AA5A5A5A5, 0x3C3C3C3CC3C3C3C3
    .quad 0x6969969669699696, 0x0F0FF0F00F0FF0F0
    .quad 0x7777888899990000, 0xAAAABBBBCCCCDDDD
    .quad 0x1357913579135791, 0x2468024680246802
    .quad 0xDEADBEEFCAFEBABE, 0x0BADF00DFEEDFACE
    .quad 0x1010202030304040, 0x5050606070708080
    .quad 0xE1E2E3E4E5E6E7E8, 0xF1F2F3F4F5F6F7F8
