#include "tests/app_support/app_fixture.h"

#include <fstream>
#include <sstream>

#include "app/main_window.h"
#include "app/startup.h"
#include "platform/program_dir.h"

void AppFixture::SetUp() {
    SimFixture::SetUp();
    programDir_ = std::make_unique<ScopedTempDir>("keltavo-program");
    ASSERT_TRUE(programDir_->Valid());
    platform::SetProgramDirForTesting(QString::fromStdString(programDir_->Path()));
    recorder_ = std::make_unique<platform::MessageRecorder>();
}

void AppFixture::TearDown() {
    StopProgram();
    recorder_.reset();
    platform::SetProgramDirForTesting(QString());
    programDir_.reset();
    SimFixture::TearDown();
}

void AppFixture::WriteConfigIni(const std::string& contents) {
    std::ofstream(programDir_->File("Config.ini"), std::ios::binary) << contents;
}

std::string AppFixture::ReadConfigIni() const {
    std::ifstream in(programDir_->File("Config.ini"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void AppFixture::StartProgram() {
    CreateForms();
    running_ = true;
}

void AppFixture::StopProgram() {
    if (!running_) return;
    DestroyForms();
    running_ = false;
}

QString AppFixture::StatusText() const {
    return Form1->Label6->text();
}

TColor AppFixture::StatusColour() const {
    return Form1->StatusColor();
}
