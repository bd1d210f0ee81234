#pragma once

// The reason phrase of an HTTP status the page server answers with.
const char* HttpReason(int status);
