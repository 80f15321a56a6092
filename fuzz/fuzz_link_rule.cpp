// The walk of the link rule over a tree the input lays out: folders, files,
// FIFOs and links of several owners and modes, links naming any path of the
// tree (absolute or relative, with "." and ".." and empty names), and one
// path walked for one user. It is checked against a model that resolves the
// path recursively, as the kernel does, and applies the rule to every link
// it meets: the same answer, a reason exactly when refused, and the walk
// asks only about names that exist up to their last one or that the model
// reaches. The rule for existing files in sticky folders is checked against
// a transcription of the kernel's.
#include "fuzz_check.h"
#include "link_rule.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr unsigned kDir = 0040000, kFile = 0100000, kLink = 0120000, kFifo = 0010000;
constexpr unsigned long kOwners[] = {0, 1000, 1001, 1002};
const char* const kNames[] = {"a", "b", "c", "d"};
const char* const kSteps[] = {"a", "b", "c", "d", ".", "..", ""};
constexpr int kMostLinks = 40;

struct Node {
  int parent = 0;
  unsigned mode = kDir | 0755;
  unsigned long owner = 0;
  std::string target;
  std::map<std::string, int> children;
};

// Mode bits that the rules look at, on top of rwxr-xr-x.
unsigned mode_bits(uint8_t b) { return 0755 | (b & 1 ? 01000u : 0u) | (b & 2 ? 0020u : 0u) | (b & 4 ? 0002u : 0u); }

std::string path_from(FuzzInput& in) {
  const uint8_t head = in.byte();
  std::string path = head & 1 ? "/" : "";
  const int steps = head >> 1 & 7;
  for (int i = 0; i < steps; ++i) {
    if (i > 0) path += "/";
    path += kSteps[in.byte() % 7];
  }
  return path;
}

bool is_dir(const Node& n) { return (n.mode & 0170000) == kDir; }

struct Tree {
  std::vector<Node> nodes{Node{}};

  // lstat: what a path of folders free of links ends in; -1 when missing.
  // The walk builds such paths only, so a link on the way is a fault.
  int lookup(const std::string& path) const {
    int at = 0;  // the model's working folder is the root
    const std::vector<std::string> names = bx_path_names(path);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (name.empty() || name == ".") continue;
      if (!is_dir(nodes[static_cast<size_t>(at)])) return -1;  // ENOTDIR
      if (name == "..") {
        at = nodes[static_cast<size_t>(at)].parent;
        continue;
      }
      const auto& kids = nodes[static_cast<size_t>(at)].children;
      const auto it = kids.find(name);
      if (it == kids.end()) return -1;
      at = it->second;
      bool last = true;
      for (size_t j = i + 1; j < names.size(); ++j) last = last && (names[j].empty() || names[j] == ".");
      FUZZ_CHECK(last || (nodes[static_cast<size_t>(at)].mode & 0170000) != kLink);
    }
    return at;
  }
};

// The kernel's resolution, recursive over link texts, with the rule at
// every link. `at` is the folder reached; the result is the node reached,
// or -1 once the walk is over (a missing name, a name inside a file, too
// many links, an unreadable link, or a refusal).
struct Model {
  const Tree& tree;
  unsigned long follower;
  int links = 0;
  bool refused = false;

  bool allows(const Node& dir, const Node& link) const {
    if (link.owner == follower || link.owner == 0) return true;
    const bool others_write = dir.mode & 0022;
    return !others_write && (dir.owner == follower || dir.owner == 0);
  }

  int resolve(int at, const std::string& path) {
    if (!path.empty() && path.front() == '/') at = 0;
    for (const std::string& name : bx_path_names(path)) {
      if (name.empty() || name == ".") continue;
      const Node& here = tree.nodes[static_cast<size_t>(at)];
      if (!is_dir(here)) return -1;
      if (name == "..") {
        at = here.parent;
        continue;
      }
      const auto it = here.children.find(name);
      if (it == here.children.end()) return -1;
      const Node& next = tree.nodes[static_cast<size_t>(it->second)];
      if ((next.mode & 0170000) != kLink) {
        at = it->second;
        continue;
      }
      if (++links > kMostLinks) return -1;
      if (!allows(here, next)) {
        refused = true;
        return -1;
      }
      if (next.target.empty()) return -1;
      at = resolve(at, next.target);
      if (at < 0) return -1;
    }
    return at;
  }
};

// fs.protected_regular and fs.protected_fifos at 2, as the kernel says it.
bool kernel_allows(unsigned dir_mode, unsigned long dir_owner, unsigned file_mode, unsigned long file_owner,
                   unsigned long opener) {
  const unsigned type = file_mode & 0170000;
  if (type != kFile && type != kFifo) return true;
  if (!(dir_mode & 01000) || file_owner == dir_owner || file_owner == opener) return true;
  return !(dir_mode & 0002) && !(dir_mode & 0020);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  Tree tree;
  tree.nodes[0].owner = kOwners[in.byte() % 4];
  tree.nodes[0].mode = kDir | mode_bits(in.byte());
  for (int n = 0; n < 16 && in.left > 4; ++n) {
    std::vector<int> dirs;
    for (size_t i = 0; i < tree.nodes.size(); ++i)
      if (is_dir(tree.nodes[i])) dirs.push_back(static_cast<int>(i));
    Node node;
    node.parent = dirs[in.byte() % dirs.size()];
    const std::string name = kNames[in.byte() % 4];
    const uint8_t kind = in.byte();
    node.owner = kOwners[kind >> 2 & 3];
    const unsigned types[] = {kDir, kFile, kLink, kFifo};
    node.mode = types[kind & 3] | mode_bits(in.byte());
    if ((node.mode & 0170000) == kLink) node.target = path_from(in);
    auto& kids = tree.nodes[static_cast<size_t>(node.parent)].children;
    if (kids.count(name)) continue;
    kids[name] = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back(node);
  }
  const unsigned long follower = kOwners[in.byte() % 4];
  const std::string path = path_from(in);

  const BxPathLookup lookup = [&tree](const std::string& name) {
    BxPathEntry entry;
    const int at = tree.lookup(name);
    if (at < 0) return entry;
    const Node& n = tree.nodes[static_cast<size_t>(at)];
    entry.exists = true;
    entry.mode = n.mode;
    entry.owner = n.owner;
    entry.link_target = n.target;
    return entry;
  };
  std::string reason, resolved;
  bool names_a_link = true;
  const bool allowed = bx_link_walk(path, follower, lookup, reason, &names_a_link, &resolved);
  Model model{tree, follower};
  const int reached = model.resolve(0, path);
  // A walk to its end leads to the node the model reaches, through no link.
  if (reached >= 0) {
    FUZZ_CHECK(!resolved.empty() && tree.lookup(resolved) == reached);
    FUZZ_CHECK((tree.nodes[static_cast<size_t>(reached)].mode & 0170000) != kLink);
  }
  FUZZ_CHECK(allowed == !model.refused);
  FUZZ_CHECK(allowed == reason.empty());
  FUZZ_CHECK(allowed || reason.rfind("symbolic link of another user in a ", 0) == 0);
  FUZZ_CHECK(model.links > 0 || !names_a_link);

  // The file rule, for a file of the tree in its folder.
  const Node& file = tree.nodes[in.byte() % tree.nodes.size()];
  const Node& dir = tree.nodes[static_cast<size_t>(file.parent)];
  std::string why;
  const bool opens = bx_shared_file_rule_allows(dir.mode, dir.owner, file.mode, file.owner, follower, why);
  FUZZ_CHECK(opens == kernel_allows(dir.mode, dir.owner, file.mode, file.owner, follower));
  FUZZ_CHECK(opens == why.empty());
  return 0;
}
