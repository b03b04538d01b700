// Table components that meet what they cannot take: a calculated area larger
// than 16 bits can count, a close or an index switch that a linked dataset
// refuses half-way, a Locate on no fields. Each leaves the table sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "table_fixture.h"

namespace jw {
namespace {

using test_support::TableTest;
using test_support::WalkForward;

// Items: ID, CODE, NAME; "ByCode" on CODE and "ByCodeName" on CODE and NAME.
// CODE is the ID's remainder by 3, NAME the ID's digits.
class ItemRecovery : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    master_ = NewTable("items");
    master_->FieldDefs().Add("ID", ftAutoInc);
    master_->FieldDefs().Add("CODE", ftInteger);
    master_->FieldDefs().Add("NAME", ftString, 20);
    master_->IndexDefs().Add("", "ID", {ixPrimary, ixUnique});
    master_->IndexDefs().Add("ByCode", "CODE", {});
    master_->IndexDefs().Add("ByCodeName", "CODE;NAME", {});
    master_->CreateTable();
    master_->FieldDefs().Clear();
    master_->Open();
    for (int id = 1; id <= 9; ++id) {
      master_->Append();
      master_->FieldByName("CODE")->SetAsInteger(id % 3);
      master_->FieldByName("NAME")->SetAsString(std::to_string(id));
      master_->Post();
    }
    master_->First();
  }
  void TearDown() override {
    SetApplicationExceptionHandler(nullptr);
    TableTest::TearDown();
  }

  // A detail of the master on its CODE and NAME through "ByCodeName".
  TQuireTable* OpenDetail() {
    TQuireTable* detail = NewTable("items", "ByCodeName");
    detail->Open();
    detail->SetMasterSource(&source_);
    detail->SetMasterFields("CODE;NAME");
    return detail;
  }

  TQuireTable* master_ = nullptr;
  TDataSource source_{&form_};
  static inline int handled_ = 0;
};

TEST_F(ItemRecovery, ACalculatedAreaBeyondSixteenBitsHoldsItsValues) {
  TStringField* long_text = AddCalculatedString(*master_, "LONG", 65530);
  master_->OnCalcFields = [long_text](TDataSet* dataset) {
    const std::string name = dataset->FieldByName("NAME")->AsString();
    long_text->SetAsString(std::string(65530 - name.size(), 'x') + name);
  };
  master_->Open();
  int count = 0;
  for (master_->First(); !master_->Eof(); master_->Next()) {
    const std::string name = master_->FieldByName("NAME")->AsString();
    EXPECT_EQ(long_text->AsString(), std::string(65530 - name.size(), 'x') + name);
    ++count;
  }
  EXPECT_EQ(count, 9);
}

// A detail whose BeforePost refuses the post its master's close asks for: the
// master closes all the same, opens again, and is deleted without the error
// leaving its destructor.
TEST_F(ItemRecovery, AMasterClosesWhenItsDetailRefusesToPost) {
  source_.SetDataSet(master_);
  TQuireTable* detail = OpenDetail();
  detail->BeforePost = [](TDataSet* dataset) { DatabaseError("refused", dataset); };
  ASSERT_EQ(WalkForward(*detail, "ID"), std::vector<int32_t>{1});
  detail->Edit();
  detail->FieldByName("NAME")->SetAsString("changed");
  EXPECT_THROW(master_->Close(), EDatabaseError);
  EXPECT_FALSE(master_->Active());
  EXPECT_EQ(master_->Cursor(), nullptr);
  detail->Cancel();
  master_->Open();
  EXPECT_EQ(WalkForward(*master_, "ID").size(), 9u);
  master_->First();
  detail->Edit();
  detail->FieldByName("NAME")->SetAsString("changed");
  handled_ = 0;
  SetApplicationExceptionHandler([](TPersistent*) { ++handled_; });
  delete master_;
  EXPECT_EQ(handled_, 1);
  detail->Cancel();
  EXPECT_EQ(detail->FieldByName("NAME")->AsString(), "1");
}

// An index that cannot take the master's values is refused: the table keeps
// its index, its records and its master range.
TEST_F(ItemRecovery, AnIndexSwitchThatFailsKeepsTheIndexAndTheRange) {
  source_.SetDataSet(master_);
  TQuireTable* detail = OpenDetail();
  master_->Last();
  ASSERT_EQ(WalkForward(*detail, "ID"), std::vector<int32_t>{9});
  EXPECT_THROW(detail->SetIndexName("ByCode"), EDatabaseError);
  EXPECT_EQ(detail->IndexName(), "ByCodeName");
  EXPECT_EQ(detail->FieldByName("ID")->AsInteger(), 9);
  EXPECT_EQ(WalkForward(*detail, "ID"), std::vector<int32_t>{9});
  EXPECT_EQ(detail->RecordCount(), 1);
  master_->First();
  EXPECT_EQ(WalkForward(*detail, "ID"), std::vector<int32_t>{1});
}

TEST_F(ItemRecovery, LocateOnNoFieldsIsRefused) {
  for (const TLocateOptions options : {TLocateOptions{}, TLocateOptions{loPartialKey}}) {
    try {
      master_->Locate("", Variant("1"), options);
      ADD_FAILURE() << "a Locate on no fields answered";
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), "Field '' not found");
    }
  }
  EXPECT_TRUE(master_->Locate("NAME", Variant("4"), {loPartialKey}));
  EXPECT_EQ(master_->FieldByName("ID")->AsInteger(), 4);
}

}  // namespace
}  // namespace jw
