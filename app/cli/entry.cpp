#include "cli/entry.h"

#include "cli/standin_race.h"

namespace skorv_racer {

int main(int, char**) { return run_standin_race(0); }

}  // namespace skorv_racer
