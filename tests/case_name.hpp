// Table tests name each case after its row's `name`, and print it so.
#pragma once

#include <string>

// The name generator of INSTANTIATE_TEST_SUITE_P for rows with a name.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& row) const
    {
        return row.param.name;
    }
};
