// Loading a document while it arrives: the load is held behind what has arrived and then loads
// what a load of the whole document loads; where it may have read past what had arrived (an
// element longer than the slack, a fault before the end arrived), it says so, for the run to
// load the whole document again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document_arrival.h"
#include "model/load_configuration.h"
#include "render/line_buffer.h"
#include "render/print_line.h"
#include "tools/document_shapes.h"

namespace {

using model::DocumentArrival;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A document as it arrives from its file: its last `tail` bytes with the first wait, then from
// the front in parts of `part` bytes, each only once the load waits for it. Bytes not yet arrived
// are zeros.
class Trickle {
 public:
  Trickle(std::string_view whole, std::size_t tail, std::size_t part)
      : whole_(whole),
        arriving_(whole.size(), '\0'),
        tail_(std::min(tail, whole.size())),
        part_(part) {}

  static std::size_t WaitFor(void* self, std::size_t position) {
    return static_cast<Trickle*>(self)->Arrive(position);
  }

  std::string_view document() const { return arriving_; }
  std::size_t tail() const { return tail_; }
  int waits() const { return waits_; }
  std::size_t arrived() const { return front_ >= whole_.size() - tail_ ? whole_.size() : front_; }

 private:
  std::size_t Arrive(std::size_t position) {
    if (waits_++ == 0) {
      std::copy(whole_.end() - static_cast<std::ptrdiff_t>(tail_), whole_.end(),
                arriving_.end() - static_cast<std::ptrdiff_t>(tail_));
    }
    const std::size_t front_end = whole_.size() - tail_;
    const std::size_t wanted = std::min((position + part_ - 1) / part_ * part_, front_end);
    if (wanted > front_) {
      std::copy(whole_.begin() + static_cast<std::ptrdiff_t>(front_),
                whole_.begin() + static_cast<std::ptrdiff_t>(wanted),
                arriving_.begin() + static_cast<std::ptrdiff_t>(front_));
      front_ = wanted;
    }
    return arrived();
  }

  std::string whole_;
  std::string arriving_;
  std::size_t tail_;
  std::size_t part_;
  std::size_t front_ = 0;
  int waits_ = 0;
};

// The zone rows line, or the failure's text, of a load that keeps only the zone rows.
std::string Outcome(std::optional<model::LoadFailure> failure, model::Orvane& record) {
  if (failure) return "failure: " + model::FailureText(*failure);
  if (!record.Zone.Rows) return "no rows";
  render::LineBuffer line;
  render::BuildLine(line, *record.Zone.Rows);
  return std::string(line.view());
}

std::string LoadWhole(std::string_view document) {
  model::Orvane record;
  model::LoadProgress progress;
  progress.zone_rows_only = true;
  return Outcome(model::LoadConfiguration(document, record, progress), record);
}

struct Arrived {
  std::string outcome;
  bool read_arrived = false;
};

Arrived LoadArriving(Trickle& trickle) {
  DocumentArrival arrival(trickle.document(), Trickle::WaitFor, &trickle);
  arrival.Begin(trickle.tail());
  model::Orvane record;
  model::LoadProgress progress;
  progress.context = &arrival;
  progress.zone_rows_only = true;
  progress.Arrival = DocumentArrival::Next;
  Arrived arrived;
  arrived.outcome = Outcome(model::LoadConfiguration(trickle.document(), record, progress), record);
  arrived.read_arrived = arrival.LoadReadArrived();
  return arrived;
}

std::string ShapeDocument(shapes::Shape shape, std::size_t size) {
  std::string document;
  shapes::ShapeWriter(shape, 7).Write(size, document, SIZE_MAX, [](std::string&) {});
  return document;
}

// `count` small zone rows, the first numbered `first`, each followed by a comma.
std::string SmallRows(int first, int count) {
  std::string rows;
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    rows += "[" + n + ",\"zone " + n + "\",{\"delay\":" + n + ".5}],\n";
  }
  return rows;
}

TEST(ArrivingDocument, LoadsWhatTheWholeDocumentLoadsWhileHeldBehindIt) {
  // Each shape, and rows of lists alone, where the load is held only between list elements.
  std::vector<std::pair<std::string, std::string>> documents;
  for (const std::string_view name : shapes::kShapeNames) {
    documents.emplace_back(name, ShapeDocument(*shapes::ShapeNamed(name), 6 * kMiB));
  }
  std::string lists = R"({"zone":{"rows":[)";
  for (int i = 0; i < 200000; ++i) {
    lists += '[';
    lists += std::to_string(i);
    lists += R"(,"zone",[)";
    lists += std::to_string(i % 97);
    lists += ".5,true]],";
  }
  documents.emplace_back("lists", lists + "[]]}}");
  for (const auto& [name, whole] : documents) {
    SCOPED_TRACE(name);
    Trickle trickle(whole, 64 << 10, 64 << 10);
    const Arrived arrived = LoadArriving(trickle);
    EXPECT_TRUE(arrived.read_arrived);
    EXPECT_EQ(trickle.arrived(), whole.size());
    // Held behind: each wait lets the load on by about the slack, no more.
    EXPECT_GE(trickle.waits(), static_cast<int>(whole.size() / DocumentArrival::kSlack) - 2);
    ASSERT_EQ(arrived.outcome, LoadWhole(whole));
  }
}

TEST(ArrivingDocument, ElementLongerThanTheSlackIsNotTakenOnTrust) {
  // Rows, one holding a text of 3 MiB, more rows: the text runs on past what has arrived when
  // the load comes to it.
  const std::string whole = R"({"zone":{"rows":[)" + SmallRows(0, 60000) + R"(["a",")" +
                            std::string(3 * kMiB, 'x') + "\"],\n" + SmallRows(60000, 60000) +
                            R"([0]]}})";
  ASSERT_NE(LoadWhole(whole).substr(0, 8), "failure:");
  Trickle trickle(whole, 64 << 10, 64 << 10);
  EXPECT_FALSE(LoadArriving(trickle).read_arrived);
}

TEST(ArrivingDocument, FaultBeforeTheWholeHasArrivedIsNotTakenOnTrust) {
  // The fault may be a byte that had not yet arrived; or not: only a load of the whole tells.
  const std::string whole = R"({"zone":{"rows":[)" + SmallRows(0, 1000) + "[1 2]," +
                            SmallRows(1000, 100000) + R"([0]]}})";
  ASSERT_EQ(LoadWhole(whole), "failure: invalid character '2' after array element");
  Trickle trickle(whole, 64 << 10, 64 << 10);
  const Arrived arrived = LoadArriving(trickle);
  EXPECT_EQ(arrived.outcome, LoadWhole(whole));
  EXPECT_FALSE(arrived.read_arrived);
}

TEST(ArrivingDocument, WholeDocumentIsWaitedForWhereItsStartOrEndSaysSo) {
  const std::string rows = R"({"zone":{"rows":[)" + SmallRows(0, 80000) + R"([0]]}})";
  // A tail of whitespace alone does not hold where the trailing whitespace begins; a document
  // within two steps of its end is its end.
  for (const std::string& whole : {rows + std::string(200 << 10, ' '), rows + "\n \t\r\n",
                                   R"({"zone":{"rows":[)" + SmallRows(0, 100) + R"([0]]}})"}) {
    SCOPED_TRACE(whole.size());
    Trickle trickle(whole, 64 << 10, 64 << 10);
    const bool small = whole.size() <= 2 * DocumentArrival::kAhead;
    const bool all_space_tail = whole.size() - rows.size() >= trickle.tail();
    DocumentArrival arrival(trickle.document(), Trickle::WaitFor, &trickle);
    arrival.Begin(trickle.tail());
    EXPECT_EQ(trickle.arrived() == whole.size(), small || all_space_tail);
  }
  // And such documents load as the whole does.
  const std::string spaced = rows + std::string(200 << 10, ' ');
  Trickle trickle(spaced, 64 << 10, 64 << 10);
  const Arrived arrived = LoadArriving(trickle);
  EXPECT_TRUE(arrived.read_arrived);
  EXPECT_EQ(arrived.outcome, LoadWhole(spaced));
}

}  // namespace
