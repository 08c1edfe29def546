// The tool's entry point: everything happens in zyn::appMain, which the tests run too.
#include "app/AppMain.h"

int main(int argc, char** argv)
{
    return zyn::appMain(argc, argv);
}
