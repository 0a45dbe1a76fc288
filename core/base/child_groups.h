// Process groups of the children that must not outlive their starter (spawnEndingWithCaller):
// each such child leads a group of its own, so that it and whatever it starts are ended
// together. A small keeper process, forked once at the first such child, holds the list of
// live groups and SIGKILLs them all when this process ends in any way, killed outright
// included (it sees its pipe from us close). Any thread.
#pragma once

#include <sys/types.h>

namespace tovra {

// The child's whole group when it leads one, else the child alone.
void signalChildGroup(pid_t pid, int signal);

// Puts a new group leader's group on the keeper's list (nothing when no keeper can start: the
// child itself still dies with its starter).
void keepChildGroup(pid_t pid);

// For a child that has exited but is not yet reaped (so its pid is still its own): SIGKILLs
// what is left of its group and takes the group off the keeper's list.
void endChildGroup(pid_t pid);

} // namespace tovra
