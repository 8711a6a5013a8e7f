/*
 * Applies single configuration directives, each a name with a list of arguments, to a
 * ServiceConfig and checks the outcome. Good directives are applied in a row to one config whose
 * fields are read back, so later checks rely on earlier calls. Bad ones each get a fresh config
 * and must return false with an error that begins with the directive's name.
 */
#include "gateway_settings.h"

#include <gtest/gtest.h>

#include "too_large/too_large.h"

namespace zema::icap {
namespace {

TEST(GatewaySettings, Directives) {
  ServiceConfig config;
  // A preset path shows that the first Rules directive replaces the default, while the second one
  // adds to the first.
  config.Host.RuleFiles = {"/default/rules"};
  std::string error;
  ASSERT_TRUE(ApplyDirective(config, "Rules", {"a.yar", "dir"}, error));
  ASSERT_TRUE(ApplyDirective(config, "Rules", {"b.yar"}, error));
  EXPECT_EQ(config.Host.RuleFiles, (std::vector<std::string>{"a.yar", "dir", "b.yar"}));
  // K and M are binary units: 512K is 524288 bytes, and 3M below is 3145728.
  ASSERT_TRUE(ApplyDirective(config, "MaxBodySize", {"512K"}, error));
  EXPECT_EQ(config.Gateway.MaxBodySize, 512u << 10);
  ASSERT_TRUE(ApplyDirective(config, "MaxDecodedSize", {"3M"}, error));
  EXPECT_EQ(config.Gateway.Limits.MaxDecoded, 3u << 20);
  ASSERT_TRUE(ApplyDirective(config, "ExemptMask", {"0x10"}, error));
  EXPECT_EQ(config.Host.Settings.ExemptMask, 0x10u);
  ASSERT_TRUE(ApplyDirective(config, "RemoveScripts", {"on"}, error));
  EXPECT_TRUE(config.Host.Settings.RemoveScripts);
  ASSERT_TRUE(ApplyDirective(config, "OversizeAction", {"block"}, error));
  ASSERT_TRUE(ApplyDirective(config, "CorruptAction", {"pass"}, error));
  EXPECT_EQ(config.Gateway.OnOversize, Unscannable::Block);
  EXPECT_EQ(config.Gateway.OnCorrupt, Unscannable::Pass);
  // These two have had no directive yet, so they must still hold their default, Block.
  EXPECT_EQ(config.Gateway.OnLimit, Unscannable::Block);
  EXPECT_EQ(config.Gateway.OnScanFailure, Unscannable::Block);
  ASSERT_TRUE(ApplyDirective(config, "ScanFailureAction", {"pass"}, error));
  EXPECT_EQ(config.Gateway.OnScanFailure, Unscannable::Pass);
  ASSERT_TRUE(ApplyDirective(config, "TooLarge", {"block"}, error));
  EXPECT_EQ(config.Host.Settings.TooLarge, host::TooLargePolicy::Block);
}

TEST(GatewaySettings, BadValuesNameTheDirective) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"MaxBodySize", {"lots"}},  {"MaxBodySize", {"2G"}},     {"MaxBodySize", {"0"}},
      {"MaxRatio", {"0"}},        {"LimitAction", {"drop"}},   {"RemoveScripts", {"maybe"}},
      {"ExemptMask", {"0x1ffffffff"}}, {"Rules", {}},          {"PluginPath", {"a", "b"}},
      {"NoSuchThing", {"1"}},      {"TooLarge", {"skip"}},     {"ScanFailureAction", {"tempfail"}},
  };
  for (const auto& [name, args] : cases) {
    ServiceConfig config;
    std::string error;
    EXPECT_FALSE(ApplyDirective(config, name, args, error)) << name;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(error.rfind(name, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace zema::icap
