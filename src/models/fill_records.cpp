/*
 * Describes the fill records and their two list answers to the generic JSON record code, reads the
 * bare list values, and unwraps the lists. In FilledRecordOutput the enum members are read through
 * the enum descriptors: marketType takes a number or a digit string, and orderType maps unknown
 * codes to Unsupport. The summary record keeps its market and order type as a plain integer and
 * text. read_wrapper_value reads a list value at the cursor as the wrapper's member would be read,
 * and take_fills turns a wrapper into a plain vector.
 */
#include "models/fill_records.h"

#include <utility>

#include "models/wrapper.h"

namespace tellsar::models {

const json::RecordDesc& FilledRecordOutput::json_desc() {
    using T = FilledRecordOutput;
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::orderNo>("orderNo"),
        json::field<&T::sysCode>("sysCode"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::mktSeqNo>("mktSeqNo"),
        json::field<&T::marketType>("marketType"),
        json::field<&T::market>("market"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::payment>("payment"),
        json::field<&T::filledDate>("filledDate"),
        json::field<&T::filledTime>("filledTime"),
        json::field<&T::filledQty>("filledQty"),
        json::field<&T::filledPrice>("filledPrice"),
    };
    static constexpr json::RecordDesc desc{"FilledRecordOutput", fields};
    return desc;
}

const json::RecordDesc& FilledDetailOutput::json_desc() {
    using T = FilledDetailOutput;
    // Unlike the fill record, it has no filledTime or mktSeqNo, and it has filledAvgPrice where
    // the fill record has filledPrice.
    static constexpr json::FieldDesc fields[] = {
        json::field<&T::orderNo>("orderNo"),
        json::field<&T::sysCode>("sysCode"),
        json::field<&T::symbol>("symbol"),
        json::field<&T::marketType>("marketType"),
        json::field<&T::market>("market"),
        json::field<&T::buySell>("buySell"),
        json::field<&T::orderType>("orderType"),
        json::field<&T::payment>("payment"),
        json::field<&T::filledDate>("filledDate"),
        json::field<&T::filledQty>("filledQty"),
        json::field<&T::filledAvgPrice>("filledAvgPrice"),
    };
    static constexpr json::RecordDesc desc{"FilledDetailOutput", fields};
    return desc;
}

const json::RecordDesc& FilledRecordWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&FilledRecordWrapper::filledRecords>("filledRecords"),
    };
    static constexpr json::RecordDesc desc{"FilledRecordWrapper", fields};
    return desc;
}

const json::RecordDesc& FilledDetailWrapper::json_desc() {
    static constexpr json::FieldDesc fields[] = {
        json::field<&FilledDetailWrapper::filledSummary>("filledSummary"),
    };
    static constexpr json::RecordDesc desc{"FilledDetailWrapper", fields};
    return desc;
}

Result<std::optional<std::vector<FilledRecordOutput>>, json::JsonError> read_filled_record_output(
    json::Reader& r) {
    // Reads the value at the cursor exactly as FilledRecordWrapper reads its filledRecords member,
    // so null or an array of records is accepted.
    return read_wrapper_value<FilledRecordWrapper, &FilledRecordWrapper::filledRecords>(r);
}

Result<std::optional<std::vector<FilledDetailOutput>>, json::JsonError> read_filled_detail_output(
    json::Reader& r) {
    return read_wrapper_value<FilledDetailWrapper, &FilledDetailWrapper::filledSummary>(r);
}

// Moves the list out. A wrapper with no list gives an empty vector, so the caller sees no
// difference between no list and an empty one.
std::vector<FilledRecordOutput> take_fills(FilledRecordWrapper&& w) {
    return value_or_empty(std::move(w.filledRecords));
}

std::vector<FilledDetailOutput> take_fills(FilledDetailWrapper&& w) {
    return value_or_empty(std::move(w.filledSummary));
}

}  // namespace tellsar::models
