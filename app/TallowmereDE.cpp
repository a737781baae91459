// The interactive program. Until its window exists it runs the profiles
// named on its command line without one.
#include "app/ProgramBlock.h"

int main(int argc, char** argv) {
    return ProgramBlock::Main(argc, argv, &ProgramBlock::Run);
}
