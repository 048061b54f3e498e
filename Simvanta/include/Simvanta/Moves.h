#pragma once
// The move groups of the simulated controller: 16 groups, each with a move buffer that the move
// keywords fill and the profiler empties, owned by up to three axes.
namespace vm::simvanta::moves {

// The constructor's step: every group free, without a ring, owners or active axes.
void Initialise();
// The second step: the tick's profile dividers and the profiler thread's profile step.
void InstallHooks();
// The reset's freeing of the move-data tables (the groups' and the cam box's).
void InstallTableHooks();

}  // namespace vm::simvanta::moves
