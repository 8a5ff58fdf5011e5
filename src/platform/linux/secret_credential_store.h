// The credential store on the desktop's Secret Service (libsecret), one item
// per service and account under a schema of our own.
#pragma once

#include <chrono>
#include <memory>

#include "platform/credential_store.h"

namespace vernel::platform {

// Every call gives up after `timeout` (an unlock prompt counts against it)
// with the reason "timed out".
std::unique_ptr<CredentialStore> make_secret_credential_store(
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace vernel::platform
