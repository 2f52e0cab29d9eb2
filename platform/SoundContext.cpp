#include "platform/SoundContext.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "platform/MessageRegistry.h"
#include "platform/mm/FrontState.h"

namespace kolebnik::platform {
namespace {

// The one pointer the front's functions find their state through; it names
// a living context or none, and only contexts change it.
std::atomic<TSoundContext*> current{nullptr};

}  // namespace

TSoundContext::TSoundContext()
    : FPrevious(current.load()),
      FMessages(std::make_shared<TMessageRegistry>()),
      FFront(std::make_unique<mm::front::FrontState>()) {
    current.store(this);
}

TSoundContext::~TSoundContext() {
    if (current.load() != this) {
        // A context that ends while a later one lives would leave that one
        // current over a context that is gone.
        std::fputs("kolebnik: sound contexts must end in the reverse order they were made in\n",
                   stderr);
        std::terminate();
    }
    FFront.reset();
    current.store(FPrevious);
}

TSoundContext* TSoundContext::Current() {
    return current.load();
}

}  // namespace kolebnik::platform
