// Keeps the core library non-empty while modules are added one folder at a time.
namespace qado {
int core_anchor() { return 0; }
}  // namespace qado
