// Time per node of the tree model's bulk operations.

#include "Ramulo.Core.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <list>
#include <random>
#include <vector>

using namespace ramulo;

namespace {

// Top-level rows of 100 children each, made on demand.
void MakeTwoLevels(TRamuloBaseTree& T, uint32_t Nodes)
{
    // Parent is null for a top-level row, so only those rows are marked as having children. Their
    // 99 children stay leaves.
    T.OnInitNode = [](TRamuloBaseTree&, PRamuloNode Parent, PRamuloNode, TRamuloNodeInitStates& s) {
        if (!Parent) s.Include(ivsHasChildren);
    };
    T.OnInitChildren = [](TRamuloBaseTree&, PRamuloNode, uint32_t& c) { c = 99; };
    // A top row and its 99 children make 100 nodes: 10000 gives 100 top rows and 9900 children. A
    // remainder below 100 is dropped.
    T.SetRootNodeCount(Nodes / 100);
}

void BM_Create(benchmark::State& State)
{
    const auto n = static_cast<uint32_t>(State.range(0));
    TRamuloBaseTree keepWorker; // the worker thread starts with the first tree, not per run
    for (auto _ : State) {
        // The tree is local to the loop body, so its destruction is timed along with its creation.
        TRamuloBaseTree t;
        t.SetRootNodeCount(n);
        benchmark::DoNotOptimize(t.TotalCount());
    }
    State.SetItemsProcessed(State.iterations() * n);
}

void BM_FullExpand(benchmark::State& State)
{
    const auto n = static_cast<uint32_t>(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        // Held by pointer so that it can be freed while the timer is paused; only the expansion is
        // measured.
        auto t = std::make_unique<TRamuloBaseTree>();
        MakeTwoLevels(*t, n);
        State.ResumeTiming();
        t->FullExpand();
        benchmark::DoNotOptimize(t->VisibleCount());
        State.PauseTiming();
        t.reset();
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * n);
}

void BM_IterateVisible(benchmark::State& State)
{
    const auto n = static_cast<uint32_t>(State.range(0));
    TRamuloBaseTree t;
    MakeTwoLevels(t, n);
    // Expanding before the loop makes the on-demand children, so the timed walk meets both levels
    // and creates nothing.
    t.FullExpand();
    for (auto _ : State) {
        uint32_t count = 0;
        for (PRamuloNode p = t.GetFirstVisible(); p; p = t.GetNextVisible(p)) ++count;
        benchmark::DoNotOptimize(count);
    }
    State.SetItemsProcessed(State.iterations() * t.VisibleCount());
}

// The floor of that walk: records of the tree's size linked the same way and made in the same
// order (the top rows, then each one's children), walked in display order with nothing else.
struct TFloorNode {
    TFloorNode* Parent;
    TFloorNode* FirstChild;
    TFloorNode* NextSibling;
    uint32_t Expanded;
    // Fills the record up to the size of TRamuloNode, so both walks stride over memory in equal
    // steps; the assertion below stops the build if alignment ever makes the sizes differ.
    uint8_t Rest[sizeof(TRamuloNode) - 3 * sizeof(void*) - sizeof(uint32_t)];
};
static_assert(sizeof(TFloorNode) == sizeof(TRamuloNode));

void BM_IterateVisibleFloor(benchmark::State& State)
{
    const auto n = static_cast<uint32_t>(State.range(0));
    const uint32_t tops = n / 100;
    // Top rows come first, then blocks of 99 children: those of row 2 start at tops + 198. The
    // vector is never resized, which keeps the pointers into it valid.
    std::vector<TFloorNode> nodes(tops + tops * 99);
    // Lives outside the vector and is never counted; it marks where the climb ends.
    TFloorNode root{};
    for (uint32_t t = 0; t < tops; ++t) {
        TFloorNode& top = nodes[t];
        top.Parent = &root;
        top.NextSibling = t + 1 < tops ? &nodes[t + 1] : nullptr;
        top.Expanded = 1;
        TFloorNode* children = &nodes[tops + t * 99];
        top.FirstChild = children;
        for (uint32_t c = 0; c < 99; ++c) {
            children[c].Parent = &top;
            children[c].NextSibling = c + 1 < 99 ? &children[c + 1] : nullptr;
        }
    }
    root.FirstChild = &nodes[0];
    for (auto _ : State) {
        uint32_t count = 0;
        for (TFloorNode* p = root.FirstChild; p;) {
            ++count;
            if (p->Expanded && p->FirstChild) {
                p = p->FirstChild;
                continue;
            }
            while (p != &root && !p->NextSibling) p = p->Parent;
            // The climb stopped at a node with a next sibling or at the root. After the last child
            // of row 0 it stands on row 0 and moves to row 1; after the last child of the last row
            // it reaches the root and the walk ends.
            p = p == &root ? nullptr : p->NextSibling;
        }
        benchmark::DoNotOptimize(count);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(nodes.size()));
}

void BM_GetNodeAt(benchmark::State& State)
{
    const auto n = static_cast<uint32_t>(State.range(0));
    const bool cached = State.range(1) != 0;
    TRamuloBaseTree t;
    t.SetRootNodeCount(n);
    if (cached) {
        t.RebuildPositionCache();
        t.DoStateChange({tsUseCache});
    }
    std::mt19937 rng(1);
    // Both bounds are inclusive, hence the minus 1. The fixed seed repeats the same positions in
    // each run.
    std::uniform_int_distribution<int32_t> y(0, static_cast<int32_t>(t.RangeY() - 1));
    int32_t top = 0;
    for (auto _ : State) benchmark::DoNotOptimize(t.GetNodeAt(0, y(rng), false, top));
    State.SetLabel(cached ? "cache" : "walk");
}

void BM_SortSiblings(benchmark::State& State)
{
    const auto n = static_cast<uint32_t>(State.range(0));
    TRamuloBaseTree t;
    t.SetNodeDataSize(8);
    std::mt19937 rng(2);
    // Setting the lowest bit keeps every value nonzero. The floor uses the same seed and
    // expression, so it sorts the same values.
    for (uint32_t i = 0; i < n; ++i) t.AddChild(nullptr, rng() | 1);
    t.OnCompareNodes = [](TRamuloBaseTree& T, PRamuloNode a, PRamuloNode b, TColumnIndex, int32_t& r) {
        const uint64_t x = *T.GetNodeDataAs<uint64_t>(a), y = *T.GetNodeDataAs<uint64_t>(b);
        r = x < y ? -1 : x > y ? 1 : 0;
    };
    bool up = true;
    for (auto _ : State) {
        // Turning the direction each time keeps later runs from sorting a list already in order;
        // only the first run sees the random order.
        t.Sort(nullptr, 0, up ? sdAscending : sdDescending, false);
        up = !up;
    }
    State.SetItemsProcessed(State.iterations() * n);
}

// The floor of that sort: std::list::sort of the same values, up and down in turn, with the
// comparison called as the tree calls its handler.
void BM_SortSiblingsFloor(benchmark::State& State)
{
    const auto n = static_cast<uint32_t>(State.range(0));
    std::mt19937 rng(2);
    std::list<uint64_t> values;
    for (uint32_t i = 0; i < n; ++i) values.push_back(rng() | 1);
    const std::function<void(uint64_t, uint64_t, int32_t&)> compare = [](uint64_t x, uint64_t y, int32_t& r) {
        r = x < y ? -1 : x > y ? 1 : 0;
    };
    bool up = true;
    for (auto _ : State) {
        values.sort([&](uint64_t a, uint64_t b) {
            int32_t r = 0;
            compare(a, b, r);
            // Equal values give r = 0 and so false in both directions, the strict ordering that
            // std::list::sort requires.
            return up ? r < 0 : r > 0;
        });
        up = !up;
    }
    State.SetItemsProcessed(State.iterations() * n);
}

} // namespace

BENCHMARK(BM_Create)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullExpand)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IterateVisible)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IterateVisibleFloor)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// The second argument chooses the walk (0) or the cache (1); the million-row size runs only with
// the cache.
BENCHMARK(BM_GetNodeAt)->Args({10000, 0})->Args({100000, 0})->Args({10000, 1})->Args({100000, 1})->Args({1000000, 1});
BENCHMARK(BM_SortSiblings)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortSiblingsFloor)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
