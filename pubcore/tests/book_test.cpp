/*
 * Checks that a book can be move-constructed, and that a fresh one has the Zip source kind and
 * empty resource collections.
 */
#include <gtest/gtest.h>

#include "epub/book.hpp"

TEST(Book, IsMovableAndStartsEmpty) {
  pubcore::epub::Book book;
  book.source.path = "/tmp/x.epub";
  pubcore::epub::Book moved = std::move(book);
  EXPECT_EQ(moved.source.kind, pubcore::epub::BookSource::Kind::Zip);
  EXPECT_TRUE(moved.generated_resources.empty());
  EXPECT_TRUE(moved.encrypted_resources.empty());
}
