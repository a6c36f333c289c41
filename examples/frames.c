/* Calls for the debugger's frame commands: a function of four parameters of
   mixed types, a recursive reentrant function whose every level has its own
   locals, a one-line helper from a header and a function that calls none. */
#include "fixture.h"

long combined;
int recursed;
unsigned char doubled;
unsigned char leaf_result;

/* Calls nothing: in the small model SDCC overlays its locals and writes
   their places but no type records for them. */
unsigned char leaf(unsigned char seed, unsigned char rounds)
{
    unsigned char mixed[3];
    unsigned char k;
    mixed[0] = seed ^ 0x5A;
    mixed[1] = rounds;
    mixed[2] = 0;
    for (k = 0; k < rounds; k++)
        mixed[2] = (unsigned char)(mixed[2] + mixed[0] + k);
    return mixed[2];
}

long combine(char c, int i, long l, float f)
{
    long sum = c;
    sum += i;
    sum += l;
    sum += (long)(f * 4.0f);
    sum += twice((unsigned char)c);
    return sum;
}

/* Every level keeps its own trail on the stack. */
int depth_sum(unsigned char depth) __reentrant
{
    unsigned char trail[2];
    int partial;
    trail[0] = depth;
    trail[1] = (unsigned char)(depth + 100);
    if (depth == 0)
        return 0;
    partial = depth_sum(depth - 1);
    return partial + trail[0] * 10 + trail[1] - 100 - depth;
}

void main(void)
{
    unsigned char round = 0;
    for (;;) {
        doubled = twice(21);
        combined = combine('A', -300, 100000L, 2.5f);
        recursed = depth_sum(3);
        leaf_result = leaf(round, 3);
        round++;
    }
}
