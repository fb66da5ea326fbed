#include "pipeline/unregistered_faces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::pipeline {
namespace {

// A person told apart by the one byte of their one JPEG.
UnregisteredFace person(int number) {
  return {{Bytes{static_cast<std::uint8_t>(number)}}, {Embedding(128, number)}};
}

std::vector<int> persons_in(const UnregisteredFaceList& list) {
  std::vector<int> numbers;
  for (const UnregisteredFace& face : list.snapshot())
    numbers.push_back(face.jpeg_bytes_list.at(0).at(0));
  return numbers;
}

TEST(UnregisteredFaceList, WhenFullTheOldestPersonMakesRoomForTheNewest) {
  struct Case {
    std::size_t capacity;
    int appended;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {3, 0, {}},         {3, 2, {0, 1}}, {3, 3, {0, 1, 2}}, {3, 4, {1, 2, 3}},
      {3, 10, {7, 8, 9}}, {1, 5, {4}},    {0, 2, {1}},  // a zero bound still keeps the newest
                                                        // person
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", appended " +
                 std::to_string(c.appended));
    UnregisteredFaceList list(c.capacity);
    for (int i = 0; i < c.appended; ++i) list.append(person(i));
    EXPECT_EQ(persons_in(list), c.kept);
    EXPECT_EQ(list.size(), c.kept.size());
  }
}

TEST(UnregisteredFaceList, TheSharedListStaysAtItsBoundHoweverManyStrangersCome) {
  UnregisteredFaceList list;
  const auto bound = static_cast<int>(list.capacity());
  ASSERT_GT(bound, 0);
  for (int i = 0; i < 3 * bound; ++i) list.append(person(i % 256));
  EXPECT_EQ(list.size(), list.capacity());
  // The entry kept first is the oldest of the last `bound` appended, whole.
  const UnregisteredFace first = list.snapshot().front();
  EXPECT_EQ(first.jpeg_bytes_list.at(0).at(0), (2 * bound) % 256);
  EXPECT_EQ(first.embeddings.at(0).size(), 128u);
}

}  // namespace
}  // namespace quorvane::pipeline
