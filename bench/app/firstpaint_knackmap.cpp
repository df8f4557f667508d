// Knackmap exactly as its executable starts it, with the first-paint probe linked in.
#include "app/KnackmapMain.h"

int main(int argc, char *argv[])
{
    return knackmapMain(argc, argv);
}
