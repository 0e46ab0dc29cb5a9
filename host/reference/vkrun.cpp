// vkrun: the reference host program. It creates a script engine over the reference host's
// services, reports the engine's version and the creation status, and ends the engine again.
// Compiling and running the named script comes with the compiler.
#include <cstdio>
#include "vkhost/reference_host.h"
#include "vkscript.h"

namespace {

// The owner interface the engine holds for its life: vkrun's own, counted only.
class ProgramOwner final : public vkhost::CountedService<IUnknown> {};

uint16_t answerRequests(vkscript::Engine*, int32_t, uintptr_t, void*) { return 0; }

int usage() {
  std::fprintf(stderr, "usage: vkrun [script-file]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) return usage();
  vkscript::ProviderRegistration registration{};
  if (vkscript::RegistrationRoutine registerProvider = vkscript::getRegistrationHandler(0, 1))
    registerProvider(&registration, 0);
  std::printf("vkscript engine version %u.%u\n", registration.version >> 16, registration.version & 0xFFFF);

  vkhost::ReferenceHost host;
  ProgramOwner owner;
  vkscript::Engine* engine = nullptr;
  vkscript::ApiStatus status = vkscript::createEngine(0, 0, &answerRequests, "EN", 0, vkscript::charset::engine,
                                                      &engine, host.services(), 0, &owner);
  std::printf("engine creation status %u\n", status);
  if (argc == 2)
    std::printf("%s: cannot compile yet: this engine has no compiler\n", argv[1]);
  vkscript::destroyEngine(engine);
  return 0;
}
