import "./App.css";

export default function App() {
  return <div className="app-root">Halvex Desktop</div>;
}
