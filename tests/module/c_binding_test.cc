// Runs the C host of c_binding.c against the plug-in's C++ objects.
#include <gtest/gtest.h>

extern "C" int zema_c_binding_drive(void);

TEST(CBinding, HostWrittenInCDrivesTheObjectsBySlotNumber) { EXPECT_EQ(zema_c_binding_drive(), 0); }
