// Every noun of the command line, one constructor each; the verb table of tolvactl/root.cpp lists
// them under their verbs.
#pragma once

#include <memory>

#include "run/action.h"

namespace subcmd {

using tvoutput::Outcome;

using NounMaker = std::unique_ptr<run::Action> (*)();

// The makers share the NounMaker signature, so a table can hold them as plain function pointers;
// the caller owns the returned action.
std::unique_ptr<run::Action> NewCreatePhysicalDrive();
std::unique_ptr<run::Action> NewCreateDriveGroup();
std::unique_ptr<run::Action> NewCreateVirtualDrive();

std::unique_ptr<run::Action> NewICreatePhysicalDrive();
std::unique_ptr<run::Action> NewICreateDriveGroup();
std::unique_ptr<run::Action> NewICreateVirtualDrive();

std::unique_ptr<run::Action> NewListNVMeDrive();
std::unique_ptr<run::Action> NewListDriveGroup();
// The action keeps its parsed flags as members, so Define, Check and Run must be called on the
// same object.
std::unique_ptr<run::Action> NewListVirtualDrive();
std::unique_ptr<run::Action> NewListPhysicalDrive();
std::unique_ptr<run::Action> NewListEvent();

std::unique_ptr<run::Action> NewDescribeDriveGroup();
std::unique_ptr<run::Action> NewDescribeVirtualDrive();
std::unique_ptr<run::Action> NewDescribePhysicalDrive();
std::unique_ptr<run::Action> NewDescribeConsistencyCheck();
std::unique_ptr<run::Action> NewDescribeConfig();

std::unique_ptr<run::Action> NewDeleteDriveGroup();
std::unique_ptr<run::Action> NewDeleteVirtualDrive();
std::unique_ptr<run::Action> NewDeletePhysicalDrive();
std::unique_ptr<run::Action> NewDeleteEvent();
std::unique_ptr<run::Action> NewDeleteConfig();

std::unique_ptr<run::Action> NewEditPhysicalDrive();
std::unique_ptr<run::Action> NewEditDriveGroup();
std::unique_ptr<run::Action> NewEditConfig();

// Takes exactly two arguments, the old PD's ID and the new device's name, and leaves the
// replacement to the daemon.
std::unique_ptr<run::Action> NewReplacePhysicalDrive();
std::unique_ptr<run::Action> NewUpdateMountDependency();
// Unlike the two above, its check step fails while the daemon is running. It reports in lines and,
// without --auto, reads the selection and the confirmation from standard input.
std::unique_ptr<run::Action> NewRestoreConfig();
std::unique_ptr<run::Action> NewSetConsistencyCheck();
std::unique_ptr<run::Action> NewStartConsistencyCheck();
std::unique_ptr<run::Action> NewStopConsistencyCheck();

// Verbs that run themselves, without nouns.
std::unique_ptr<run::Action> NewVersion();
std::unique_ptr<run::Action> NewCompletion();

}  // namespace subcmd
