#include "probe_commands.h"

namespace aurivox {
namespace probe {

void AddSpectralCommands(std::map<std::string, Command>*) {}

}  // namespace probe
}  // namespace aurivox
