// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kpw::chart {

// Whether the time axis moves along with new records, and over what, as one value: everything
// (Całość, Home, a log just opened) or the newest over the view's span (Ostatnia …, End). The
// check box "Śledź najnowsze" shows following(); unticked and ticked again, the view follows
// over what it followed before.
class ViewFollow {
  public:
    static ViewFollow all() { return {true, true}; }
    static ViewFollow newest() { return {true, false}; }
    // After the operator's pan or zoom: the newest is followed only while it is in sight.
    static ViewFollow moved(bool newestInSight) { return {newestInSight, false}; }
    ViewFollow switched(bool on) const { return {on, all_}; }

    bool following() const { return on_; }
    bool showsAll() const { return all_; }

  private:
    ViewFollow(bool on, bool all) : on_(on), all_(all) {}

    bool on_;
    bool all_;
};

} // namespace kpw::chart
