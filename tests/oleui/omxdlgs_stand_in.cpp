// Stands in for the outside dialogs library: it only has to exist and load.
extern "C" __attribute__((visibility("default"))) int omxDialogsStandIn() { return 1; }
