#include <gtest/gtest.h>

#include "host/finder_events.h"

namespace zema::host::testing {
namespace {

TEST(ScriptFinder, Smoke) {
  Seen s = RunFinder("<p>x<script type=module>a<b</script><svg><script>c</script></svg>");
  ASSERT_EQ(s.Scripts.size(), 2u);
  EXPECT_EQ(s.Scripts[0].Text, "a<b");
  EXPECT_EQ(s.Scripts[1].Text, "c");
  EXPECT_EQ(s.Scripts[1].Ns, Namespace::Svg);
}

}  // namespace
}  // namespace zema::host::testing
