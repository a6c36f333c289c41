/* A reentrant, recursive function with a frame on the stack: SDCC pushes
   the frame pointer _bp and makes room for the local array above the
   return address, as every function has with --stack-auto. */

unsigned int result;

void marker(void)
{
}

unsigned int sum_to(unsigned char n) __reentrant
{
    unsigned char kept[3];
    kept[0] = n;
    kept[2] = n;
    if (n == 0)
        return 0;
    return sum_to(n - 1) + kept[0] + kept[2] - n;
}

void main(void)
{
    result = sum_to(5);
    marker();
    while (1)
        ;
}
