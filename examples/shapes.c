/* Two modules of typed data (with scale.c): structures, arrays, pointers of
   several kinds, long and float arithmetic, a static function and static
   variables. Prints the total area and its scaled value. */
#include "shapes.h"
#include "serial.h"

struct point origin;
struct shape shapes[3];
__xdata long total_area;
float scale = 1.5;
__code const char name[] = "shapes";
__idata unsigned char depth;
const char *label;
__xdata long *tally;

static unsigned char calls;

void marker(void)
{
}

static int area_of(struct shape *s)
{
    int w = s->corner.x - s->origin_x;
    int h = s->corner.y - s->origin_y;
    calls++;
    return w * h;
}

void main(void)
{
    unsigned char i;
    long sum = 0;
    serial_init_timer1();
    origin.x = 1;
    origin.y = 2;
    for (i = 0; i < 3; i++) {
        shapes[i].kind = i;
        shapes[i].origin_x = i;
        shapes[i].origin_y = i;
        shapes[i].corner.x = 10 + i;
        shapes[i].corner.y = 20 + i;
        sum += area_of(&shapes[i]);
    }
    tally = &total_area;
    *tally = sum;
    label = name;
    depth = scaled(total_area, scale);
    marker();
    serial_puts(label);
    serial_puts(": ");
    serial_putdec((unsigned int)total_area);
    serial_puts(" scaled ");
    serial_putdec(depth);
    serial_puts("\r\n");
    while (1)
        ;
}
