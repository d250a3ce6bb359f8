// A page of the main window: one composite in the page host, built and filled once, then refreshed
// by the shell's one-second tick whether it shows or not. The nodes page answers editNode (the
// add-node dialog of unattended runs) and the settings page configureVMs; the others ignore both.
// Window thread only.
#pragma once

#include "contracts/models.hpp"
#include "uikit/geometry.hpp"

namespace talvex::uikit {
class Composite;
}  // namespace talvex::uikit

namespace talvex::ui {

class Page {
 public:
  virtual ~Page() = default;

  // The page's composite, a child of the host; never null once built.
  virtual uikit::Composite* window() = 0;
  // Brings what the page shows up to date; a failure is reported under "ui.tick" and the tick goes on.
  virtual void refresh() = 0;
  // The smallest size the page lays out in, 96-DPI units.
  virtual uikit::Size minimumSize() const = 0;

  // Opens the node dialog for `node`, or the add-node dialog for none.
  virtual void editNode(const contracts::NodeRecord* node) { (void)node; }
  // Starts the one-click VM configuration.
  virtual void configureVMs() {}
};

}  // namespace talvex::ui
