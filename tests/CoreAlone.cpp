// Linked with every object of the core and nothing else but the standard library: the core
// needs no system layer and no GUI library to link.
#include "OpenForms.h"

int main() {
    return quarvel::MakeMainWindow().Controls().empty() ? 1 : 0;
}
