#pragma once
// `zentaruko uninstall`: the removal the setup program's uninstall does (see
// setup/removal), with the AI apps' entries taken out in this process.
// Settings, state and log stay.
namespace zk {

// The whole command; the exit code.
int run_uninstall();

}  // namespace zk
