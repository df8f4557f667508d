/*
 * Hands the process arguments to knackmapMain and returns its exit status.
 */
#include "app/KnackmapMain.h"

int main(int argc, char *argv[])
{
    return knackmapMain(argc, argv);
}
