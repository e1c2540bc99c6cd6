// main of every Windows test program.
#include <gtest/gtest.h>

#include "utilidades.h"

int main(int argc, char** argv) {
  prueba::terminarAlFallar();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
