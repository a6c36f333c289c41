/* Shared by the two modules of the shapes example. */
#ifndef EXAMPLES_SHAPES_H
#define EXAMPLES_SHAPES_H

struct point {
    int x;
    int y;
};

struct shape {
    unsigned char kind;
    int origin_x, origin_y;
    struct point corner;
};

unsigned char scaled(long value, float factor);

#endif
