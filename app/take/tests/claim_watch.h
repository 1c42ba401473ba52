#pragma once
// The system's flock, standing in for the game's in this test program, so
// that a test can watch a take's claim of its folder from outside and hold
// it at a known point: while WHO is set, every turn the claim is kept from
// the folder's own lock ('B', busy) and the moment it has locked its lock
// file ('L') are written to EVENTS as two bytes, WHO and the kind; after an
// 'L' the claim waits for one byte on RELEASE before it goes on.
namespace claim_watch {

extern char WHO;  // 0: not watched
extern int EVENTS;
extern int RELEASE;

}  // namespace claim_watch
