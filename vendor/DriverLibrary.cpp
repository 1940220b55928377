#include "vendor/DriverLibrary.h"

#if defined(__i386__)
// Written out by hand so that no choice of the compiler's can address the
// frame through the stack pointer after the call: the stack pointer comes
// back from EBP alone. EBX, ESI and EDI are not touched; EAX, ECX and EDX
// are the caller's to lose under either convention. Past the words, up the
// stack, lie four zero words, where an entry that takes more parameters than
// it is given reads zeros and writes without reaching this frame.
extern "C" __attribute__((naked))
INT_PTR __cdecl CallDriverEntryWords(const void*, const INT_PTR*, int) {
    __asm__(
        "pushl %ebp\n\t"
        "movl %esp, %ebp\n\t"
        "pushl $0\n\t"
        "pushl $0\n\t"
        "pushl $0\n\t"
        "pushl $0\n\t"
        "movl 12(%ebp), %edx\n\t"  // the words
        "movl 16(%ebp), %ecx\n\t"  // how many
        "testl %ecx, %ecx\n\t"
        "jz 2f\n"
        "1:\n\t"
        "pushl -4(%edx,%ecx,4)\n\t"  // the last word first
        "decl %ecx\n\t"
        "jnz 1b\n"
        "2:\n\t"
        "call *8(%ebp)\n\t"
        "movl %ebp, %esp\n\t"  // as before the words, whatever the entry popped
        "popl %ebp\n\t"
        "ret");
}
#endif
