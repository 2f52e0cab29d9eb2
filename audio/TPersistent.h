#pragma once

namespace kolebnik::audio {

// Base of the component's halves; an event's Sender is one of them.
class TPersistent {
  public:
    virtual ~TPersistent() = default;
};

}  // namespace kolebnik::audio
