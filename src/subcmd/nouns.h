// Every noun of the command line, one constructor each; the verb table of tolvactl/root.cpp lists
// them under their verbs.
#pragma once

#include <memory>

#include "subcmd/noun.h"

namespace subcmd {

using NounMaker = std::unique_ptr<Noun> (*)();

std::unique_ptr<Noun> NewCreatePhysicalDrive();
std::unique_ptr<Noun> NewCreateDriveGroup();
std::unique_ptr<Noun> NewCreateVirtualDrive();

std::unique_ptr<Noun> NewICreatePhysicalDrive();
std::unique_ptr<Noun> NewICreateDriveGroup();
std::unique_ptr<Noun> NewICreateVirtualDrive();

std::unique_ptr<Noun> NewListNVMeDrive();
std::unique_ptr<Noun> NewListDriveGroup();
std::unique_ptr<Noun> NewListVirtualDrive();
std::unique_ptr<Noun> NewListPhysicalDrive();
std::unique_ptr<Noun> NewListEvent();

std::unique_ptr<Noun> NewDescribeDriveGroup();
std::unique_ptr<Noun> NewDescribeVirtualDrive();
std::unique_ptr<Noun> NewDescribePhysicalDrive();
std::unique_ptr<Noun> NewDescribeConsistencyCheck();
std::unique_ptr<Noun> NewDescribeConfig();

std::unique_ptr<Noun> NewDeleteDriveGroup();
std::unique_ptr<Noun> NewDeleteVirtualDrive();
std::unique_ptr<Noun> NewDeletePhysicalDrive();
std::unique_ptr<Noun> NewDeleteEvent();
std::unique_ptr<Noun> NewDeleteConfig();

std::unique_ptr<Noun> NewEditPhysicalDrive();
std::unique_ptr<Noun> NewEditDriveGroup();
std::unique_ptr<Noun> NewEditConfig();

std::unique_ptr<Noun> NewReplacePhysicalDrive();
std::unique_ptr<Noun> NewUpdateMountDependency();
std::unique_ptr<Noun> NewRestoreConfig();
std::unique_ptr<Noun> NewSetConsistencyCheck();
std::unique_ptr<Noun> NewStartConsistencyCheck();
std::unique_ptr<Noun> NewStopConsistencyCheck();

// Verbs that run themselves, without nouns.
std::unique_ptr<Noun> NewVersion();
std::unique_ptr<Noun> NewCompletion();

}  // namespace subcmd
