/* Calls an export the way a 32-bit Windows host does, and measures what the
 * callee did to the stack:
 *
 *   int32_t tkh_call(const void* fn, const uint32_t* args, int32_t count,
 *                    void* object, int32_t* popped, int32_t* savedOk);
 *
 * pushes args[count-1] .. args[0], puts `object` in ECX (thiscall), calls fn
 * and returns its EAX. *popped: the bytes the callee removed from the stack
 * (stdcall and thiscall: the size of the arguments; cdecl: 0). *savedOk: 1
 * when the callee kept EBX, ESI and EDI (EBP too, or
 * this function would not return). */
    .text
    .globl _tkh_call
_tkh_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %edi
    movl 12(%ebp), %esi
1:  testl %edi, %edi
    jz 2f
    decl %edi
    pushl (%esi,%edi,4)
    jmp 1b
2:  movl $0x5151A5A5, %esi
    movl $0xD1D17E7E, %edi
    movl $0xB1B13C3C, %ebx
    movl 20(%ebp), %ecx
    call *8(%ebp)
    /* Before the call ESP was EBP - 12 - 4 * count. */
    movl %esp, %ecx
    movl 16(%ebp), %edx
    leal 12(,%edx,4), %edx
    addl %edx, %ecx
    subl %ebp, %ecx
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    xorl %ecx, %ecx
    cmpl $0x5151A5A5, %esi
    jne 3f
    cmpl $0xD1D17E7E, %edi
    jne 3f
    cmpl $0xB1B13C3C, %ebx
    jne 3f
    incl %ecx
3:  movl 28(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
