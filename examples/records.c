/* Values of every kind for the debugger's print and frame tests: a
   structure, an array, char, int, long and float locals, and pointers to
   generic, external and code memory. */
#include "fixture.h"

struct sample {
    unsigned char tag;
    int level;
    long total;
    float ratio;
};

__code const char banner[] = "records";
__xdata unsigned char area[6];
struct sample kept;
unsigned char squares[5];
unsigned char total_sum;

unsigned char sum_of(const char *text, __xdata unsigned char *bytes, __code const char *rom)
{
    unsigned char sum = 0;
    unsigned char k;
    for (k = 0; text[k] != 0; k++)
        sum += (unsigned char)text[k];
    for (k = 0; k < sizeof area; k++)
        sum += bytes[k];
    sum += (unsigned char)rom[0];
    return twice(sum);
}

void fill(struct sample *s, unsigned char tag)
{
    s->tag = tag;
    s->level = -(int)tag * 100;
    s->total = (long)tag * 70000L;
    s->ratio = (float)tag / 4.0f;
}

void main(void)
{
    char letter = 'q';
    int count = -1234;
    long big = 123456789L;
    float ratio = 0.75f;
    unsigned char table[4];
    struct sample local;
    unsigned char i;

    for (i = 0; i < sizeof table; i++) {
        table[i] = (unsigned char)(i * 3 + 1);
        squares[i] = (unsigned char)(i * i);
        area[i] = table[i];
    }
    fill(&local, 7);
    fill(&kept, (unsigned char)letter);
    total_sum = sum_of(banner, area, banner);
    for (;;) {
        count += table[1];
        big += count;
        ratio += 0.5f;
        letter++;
        kept.tag = (unsigned char)letter;
        kept.level = count;
        local.total = big;
        local.ratio = ratio;
    }
}
