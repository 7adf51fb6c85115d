/*
 * Checks event routing. target_matches decides whether a listener's target hears an event sent to
 * a given target. EventListeners keeps the registered listeners and returns those matching an
 * event name and target.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/event_listeners.h"

namespace {

using shell::EventTarget;

TEST(EventTarget, MatchingTable) {
  struct Case {
    EventTarget listener;
    EventTarget sent;
    bool heard;
  };
  // An any() target on either side matches. Otherwise the labels must be equal, case included,
  // while the kind may differ, as window("main") hearing webview("main") shows.
  const std::vector<Case> cases = {
      {EventTarget::any(), EventTarget::any(), true},
      {EventTarget::any(), EventTarget::any_label("splash"), true},
      {EventTarget::any(), EventTarget::webview("bar"), true},
      {EventTarget::any_label("splash"), EventTarget::any(), true},
      {EventTarget::any_label("splash"), EventTarget::any_label("splash"), true},
      {EventTarget::webview("splash"), EventTarget::any_label("splash"), true},
      {EventTarget::window("main"), EventTarget::webview("main"), true},
      {EventTarget::any_label("splash"), EventTarget::any_label("main"), false},
      {EventTarget::webview("bar"), EventTarget::window("main"), false},
      {EventTarget::any_label("Splash"), EventTarget::any_label("splash"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell::target_matches(c.listener, c.sent), c.heard)
        << "listener " << int(c.listener.kind) << " " << c.listener.label << ", sent " << int(c.sent.kind) << " "
        << c.sent.label;
  }
}

TEST(EventListeners, DeliversByNameAndTargetAndForgetsRemovedOnes) {
  shell::EventListeners listeners;
  // Each entry is page, id, event name and target. "loaded" sent to splash reaches only id 7,
  // because id 2 listens for main; sent to any(), both listeners hear it.
  listeners.add({"bar", 1, "can-back", EventTarget::any()});
  listeners.add({"splash", 7, "loaded", EventTarget::any()});
  listeners.add({"bar", 2, "loaded", EventTarget::any_label("main")});

  auto loaded_to_splash = listeners.matching("loaded", EventTarget::any_label("splash"));
  ASSERT_EQ(loaded_to_splash.size(), 1u);
  EXPECT_EQ(loaded_to_splash[0].webview, "splash");
  EXPECT_EQ(listeners.matching("loaded", EventTarget::any()).size(), 2u);
  EXPECT_TRUE(listeners.matching("unknown", EventTarget::any()).empty());

  // A page re-using an id replaces its own listener only.
  listeners.add({"bar", 1, "other", EventTarget::any()});
  EXPECT_TRUE(listeners.matching("can-back", EventTarget::any()).empty());

  // Removal names the page, event name and id. remove_page then drops every listener left for bar,
  // including the one that replaced id 1.
  listeners.remove("splash", "loaded", 7);
  EXPECT_EQ(listeners.matching("loaded", EventTarget::any()).size(), 1u);
  listeners.remove_page("bar");
  EXPECT_TRUE(listeners.matching("loaded", EventTarget::any()).empty());
  EXPECT_TRUE(listeners.matching("other", EventTarget::any()).empty());
}

}  // namespace
