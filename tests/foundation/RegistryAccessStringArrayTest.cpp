/*
 * Checks that CStringArray grows, inserts, removes and copies its strings in place, and that every
 * index outside the array throws CInvalidArgException and leaves the items unchanged.
 */
#include "platform/mfc/CStringArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the items into std::string so that gtest compares and prints them.
std::vector<std::string> Items(const CStringArray& a) {
    std::vector<std::string> items;
    for (INT_PTR i = 0; i < a.GetSize(); ++i)
        items.emplace_back(a[i].GetString());
    return items;
}

TEST(StringArray, AddsInsertsAndRemovesInPlace) {
    CStringArray a;
    EXPECT_EQ(a.Add("b"), 0);
    EXPECT_EQ(a.Add(CString("d")), 1);
    a.InsertAt(0, "a");
    // The count 2 inserts two copies of "c".
    a.InsertAt(2, "c", 2);
    EXPECT_EQ(Items(a), (std::vector<std::string>{"a", "b", "c", "c", "d"}));
    a.RemoveAt(2);
    a.RemoveAt(3, 1);
    EXPECT_EQ(Items(a), (std::vector<std::string>{"a", "b", "c"}));
    a.SetAt(1, "B");
    a[2] = "C";
    // Growing fills index 3 with an empty string.
    a.SetAtGrow(4, "E");
    EXPECT_EQ(Items(a), (std::vector<std::string>{"a", "B", "C", "", "E"}));
    EXPECT_EQ(a.GetUpperBound(), 4);
    a.InsertAt(7, "H"); // behind the end: grows first
    EXPECT_EQ(a.GetSize(), 8);
    // Append returns the index of the first appended item, and appending the array to itself
    // doubles it.
    EXPECT_EQ(a.Append(a), 8);
    EXPECT_EQ(a.GetSize(), 16);
    EXPECT_STREQ(a[15].GetString(), "H");
    a.SetSize(2);
    EXPECT_EQ(Items(a), (std::vector<std::string>{"a", "B"}));
    a.RemoveAll();
    EXPECT_TRUE(a.IsEmpty());
}

TEST(StringArray, AnIndexOutsideTheArrayThrowsTheInvalidArgumentException) {
    CStringArray a;
    a.Add("only");
    const CStringArray& constant = a;
    EXPECT_THROW(a.GetAt(1), CInvalidArgException);
    EXPECT_THROW(a.GetAt(-1), CInvalidArgException);
    EXPECT_THROW(constant[1], CInvalidArgException);
    EXPECT_THROW(a[1] = "x", CInvalidArgException);
    EXPECT_THROW(a.SetAt(5, "x"), CInvalidArgException);
    // A count that reaches past the end throws even though the start index is valid.
    EXPECT_THROW(a.RemoveAt(0, 2), CInvalidArgException);
    EXPECT_THROW(a.RemoveAt(-1), CInvalidArgException);
    EXPECT_THROW(a.InsertAt(-1, "x"), CInvalidArgException);
    EXPECT_THROW(a.InsertAt(0, static_cast<const CStringArray*>(nullptr)), CInvalidArgException);
    EXPECT_THROW(a.SetSize(-1), CInvalidArgException);
    EXPECT_THROW(CStringArray().GetAt(0), CInvalidArgException);
    // None of the failed calls changed the array.
    EXPECT_EQ(Items(a), std::vector<std::string>{"only"});
}

} // namespace
