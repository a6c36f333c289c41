/* The second module of the shapes example. */
#include "shapes.h"

static __xdata unsigned int uses;

unsigned char scaled(long value, float factor)
{
    float f = value * factor;
    uses++;
    return (unsigned char)(f / 100.0f);
}
